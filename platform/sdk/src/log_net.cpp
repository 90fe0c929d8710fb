// The SDK's log facility and kernel-network layer.
#include <kq_log.h>
#include <kq_net.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "sdk_call.h"

using namespace kqsdk;

// Keeps two separate pieces of state, a log and a set of network interfaces, each behind its own
// accessor and with an open flag that its init call sets. Log text takes one of two paths: kq_log
// formats a line and hands it to the registered callback, while kq_trace_cbuff_log stores it in a
// bounded trace that the kq_sim_ readers return, whether or not the log is open. Interface changes
// are refused until kq_net_init has run and again after kq_net_deinit.
uint32_t g_kq_log_module_func_enable = 0;

namespace {

struct Log {
    bool open = false;
    kq_log_cb_t cb = nullptr;
    std::deque<std::string> trace;
};

struct Net {
    bool open = false;
    std::unordered_map<std::string, kq_net_interface_t> interfaces;
};

Log &logst()
{
    // Built on first use, so code running during static initialisation can reach it, and not
    // deleted, so it outlasts other statics.
    static Log *l = new Log;
    return *l;
}

Net &net()
{
    static Net *n = new Net;
    return *n;
}

[[maybe_unused]] const bool kReset = on_reset([] {
    logst() = Log{};
    net() = Net{};
    g_kq_log_module_func_enable = 0;
});
[[maybe_unused]] const bool kCalls = calls({"kq_log_init", "kq_log_close", "kq_net_init", "kq_net_deinit",
                                           "kq_net_interface_set"});

std::string vformat(const char *fmt, va_list ap)
{
    char buf[1024];
    // vsnprintf returns the length the whole text needed, which can exceed the buffer: for 1500
    // characters min picks 1023, what buf really holds. An error or an empty result gives an empty
    // string.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)) : std::string();
}

// Names are NUL-terminated within their 16 bytes or refused.
bool name_ok(const kq_net_interface_t &i)
{
    // An empty name is refused as well. Finding the terminator here is what lets
    // kq_net_interface_set build a std::string from the array.
    return i.name[0] && std::memchr(i.name, 0, sizeof i.name) != nullptr;
}

}  // namespace

extern "C" {

kq_status_t kq_log_init(uint8_t use_cb, uint8_t to_file, kq_log_cb_t log_cb)
{
    Call c(__func__);
    c.args("use_cb=%u to_file=%u cb=%s", use_cb, to_file, log_cb ? "set" : "NULL");
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    // A repeated init succeeds and replaces the callback, where kq_net_init would refuse.
    logst().open = true;
    logst().cb = use_cb ? log_cb : nullptr;
    return c.done(KQ_STATUS_SUCCESS);
}

void kq_log_close(void)
{
    Call c(__func__);
    logst().open = false;
    logst().cb = nullptr;
    c.done(0);
}

void kq_log(uint32_t severity, const char *module_name, const char *fmt, ...)
{
    kq_log_cb_t cb;
    std::string line;
    {
        std::lock_guard g(kqsim::model_mutex());
        // The callback is copied while the lock is held, so a close in another thread cannot
        // change it between the test and the call.
        cb = logst().open ? logst().cb : nullptr;
        if (!cb || !fmt)
            return;
        va_list ap;
        va_start(ap, fmt);
        line = vformat(fmt, ap);
        va_end(ap);
    }
    cb(severity, module_name ? module_name : "", line.c_str());  // outside the lock: it may call back in
}

void kq_trace_cbuff_log(const char *fmt, ...)
{
    if (!fmt)
        return;
    std::lock_guard g(kqsim::model_mutex());
    va_list ap;
    va_start(ap, fmt);
    auto &t = logst().trace;
    t.push_back(vformat(fmt, ap));
    va_end(ap);
    // Trimming after the push keeps the newest lines: one over the limit drops the oldest.
    if (t.size() > KQ_TRACE_CBUFF_LINES)
        t.pop_front();
}

size_t kq_sim_trace_cbuff_count(void)
{
    std::lock_guard g(kqsim::model_mutex());
    return logst().trace.size();
}

const char *kq_sim_trace_cbuff_line(size_t index)
{
    std::lock_guard g(kqsim::model_mutex());
    auto &t = logst().trace;
    // Index 0 is the oldest line. The pointer refers to the stored string, so it lasts only until
    // that line is dropped or the trace is reset.
    return index < t.size() ? t[index].c_str() : nullptr;
}

kq_status_t kq_net_init(kq_log_cb_t log_cb, uint8_t with_netdevs, uint8_t with_partitions)
{
    Call c(__func__);
    c.args("cb=%s netdevs=%u partitions=%u", log_cb ? "set" : "NULL", with_netdevs, with_partitions);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (net().open)
        return c.done(KQ_STATUS_ALREADY_INITIALIZED);
    net().open = true;
    return c.done(KQ_STATUS_SUCCESS);
}

kq_status_t kq_net_deinit(void)
{
    Call c(__func__);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!net().open)
        return c.done(KQ_STATUS_NOT_INITIALIZED);
    net() = Net{};
    return c.done(KQ_STATUS_SUCCESS);
}

kq_status_t kq_net_interface_set(kq_access_cmd_t cmd, kq_net_interface_t *interface)
{
    Call c(__func__);
    // The precision in %.16s bounds the read, since the name has not been checked for a terminator
    // yet.
    c.args("cmd=%d name=%.16s log_port=0x%x", static_cast<int>(cmd), interface ? interface->name : "NULL",
           interface ? interface->log_port : 0);
    if (c.faulted())
        return c.fault_status<kq_status_t>();
    if (!net().open)
        return c.done(KQ_STATUS_NOT_INITIALIZED);
    auto &ifs = net().interfaces;
    // Handled before the null check because clearing everything needs no interface.
    if (cmd == KQ_ACCESS_CMD_DELETE_ALL) {
        ifs.clear();
        return c.done(KQ_STATUS_SUCCESS);
    }
    if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
        return c.done(KQ_STATUS_CMD_UNSUPPORTED);
    if (!interface)
        return c.done(KQ_STATUS_PARAM_NULL);
    if (!name_ok(*interface))
        return c.done(KQ_STATUS_PARAM_ERROR);
    std::string name(interface->name);
    if (cmd == KQ_ACCESS_CMD_DELETE)
        return c.done(ifs.erase(name) ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND);
    // emplace does not overwrite, so adding a name twice keeps the first record.
    return c.done(ifs.emplace(name, *interface).second ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_ALREADY_EXISTS);
}

}  // extern "C"
