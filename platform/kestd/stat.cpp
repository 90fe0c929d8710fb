// The statistics-device service and the VNI statistics poll switch, with a
// call log for tests.
#include "hal_stat.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kestd_internal.h"

namespace {

// The log and the two kinds of live state are separate: clearing the calls leaves the
// registrations and the poll flag as they were.
struct StatState {
    std::vector<std::string> calls;
    std::set<int> registered;
    bool vni_poll = false;
};

// Guards everything behind state(). It is not recursive, so the helpers below take no lock and
// rely on their caller to hold it.
std::mutex g_mutex;

// The object is allocated on first use and not freed, so it can still be used while other static
// objects are being destroyed at exit.
StatState &state()
{
    static auto *s = new StatState;
    return *s;
}

void note(std::string line)
{
    state().calls.push_back(std::move(line));
}

} // namespace

void kestd_internal::stat_reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Assigning a fresh value drops the log, the registrations and the poll flag in one step.
    state() = StatState{};
}

extern "C" {

void hal_stat_dev_reg(int ifindex)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    note("reg " + std::to_string(ifindex));
    // Registering the same ifindex twice logs two calls but leaves one entry in the set.
    state().registered.insert(ifindex);
}

void hal_stat_dev_unreg(int ifindex)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    note("unreg " + std::to_string(ifindex));
    state().registered.erase(ifindex);
}

void hal_stat_port_set(int ifindex, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the log records this call; no port flags are kept.
    note("port_set " + std::to_string(ifindex) + " " + std::to_string(flags));
}

void hal_vxlan_vni_stat_poll_start(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    note("vni_poll_start");
    state().vni_poll = true;
}

void hal_vxlan_vni_stat_poll_stop(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    note("vni_poll_stop");
    state().vni_poll = false;
}

size_t kestd_stat_call_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().calls.size();
}

// The text is borrowed from the log, so copy it before the log next changes. An index past the end
// gives null.
const char *kestd_stat_call_get(size_t i)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return i < state().calls.size() ? state().calls[i].c_str() : nullptr;
}

void kestd_stat_calls_clear(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    state().calls.clear();
}

int kestd_stat_dev_registered(int ifindex)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().registered.count(ifindex) ? 1 : 0;
}

size_t kestd_stat_dev_count(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().registered.size();
}

int kestd_vni_stat_poll_running(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return state().vni_poll ? 1 : 0;
}

} // extern "C"
