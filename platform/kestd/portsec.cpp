// The daemon's protodown, ifindex and port-security services, recorded for
// tests.
#include "hal_portsec.h"

#include <map>
#include <mutex>
#include <vector>

#include "hal_core.h"
#include "kestd_internal.h"

namespace {

// Records protodown requests and port sync calls, and lets tests script failures and the port
// count. Each protodown request leaves a note with its result, while the per-interface map takes
// only the successful ones. One mutex guards the shared state, and state() expects its caller to
// hold it.
struct portsec_state {
    std::map<int, uint8_t> protodown;
    int fail = 0;
    std::vector<kestd_protodown_note> notes;
    std::vector<uint32_t> syncs;
    int32_t port_count = -1;
};

std::mutex g_mutex;

portsec_state &state()
{
    static auto *s = new portsec_state;
    return *s;
}

} // namespace

namespace kestd_internal {

void portsec_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state() = portsec_state{};
}

} // namespace kestd_internal

extern "C" {

int hal_set_link_protodown_on_off(int ifindex, uint8_t on, uint32_t reason)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    portsec_state &s = state();
    // Zero and negative indexes fail without using up a scripted failure.
    int result = ifindex > 0 ? 1 : 0;
    // A positive fail counts down, a negative one fails until it is changed. With fail at 2, two
    // valid requests return 0 and the third returns 1.
    if (result && s.fail != 0) {
        result = 0;
        if (s.fail > 0)
            --s.fail;
    }
    if (result)
        s.protodown[ifindex] = on ? 1 : 0;
    // Failed requests are noted too, with on as passed; the map holds it as 0 or 1.
    s.notes.push_back({ifindex, on, reason, result});
    return result;
}

uint8_t hal_get_link_protodown(int ifindex)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = state().protodown.find(ifindex);
    return it == state().protodown.end() ? 0 : it->second;
}

int hal_if_key_to_ifindex(const struct hal_if_key *key)
{
    if (const int known = kestd_internal::ifindex_of_key(key))
        return known;
    // Fallback for plain ports with no VLAN tags: id 5 becomes KESTD_PORT_IFINDEX_BASE + 5. Other
    // unknown keys give 0.
    if (!key || key->type != HAL_IF_TYPE_PORT || key->ext_vlan || key->inner_vlan)
        return 0;
    return KESTD_PORT_IFINDEX_BASE + static_cast<int>(key->id);
}

void hal_port_security_sync_port(uint32_t port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().syncs.push_back(port);
}

uint32_t hal_get_port_count(void)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A negative port_count means no override.
        if (state().port_count >= 0)
            return static_cast<uint32_t>(state().port_count);
    }
    uint32_t count = 0;
    // Highest mapped port plus one, not the number of mapped ports: 0, 1 and 4 mapped give 5. None
    // mapped gives 0.
    for (uint32_t p = 0; p < hal_num_ports_max; ++p)
        if (hal_port_mapped(p))
            count = p + 1;
    return count;
}

void kestd_protodown_fail(int n)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().fail = n;
}

size_t kestd_protodown_note_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().notes.size();
}

int kestd_protodown_note_get(size_t i, kestd_protodown_note *note)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!note || i >= state().notes.size())
        return -1;
    *note = state().notes[i];
    return 0;
}

size_t kestd_portsec_sync_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().syncs.size();
}

uint32_t kestd_portsec_sync_port(size_t i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return i < state().syncs.size() ? state().syncs[i] : UINT32_MAX;
}

void kestd_port_count_set(int32_t count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().port_count = count;
}

} // extern "C"
