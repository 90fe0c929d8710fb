// Port isolation lists of the model: per logical port, the ports it must
// not send to.
#include <kq_api_port_feature.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Keyed by the port whose list it is. Each list keeps the order in which ports were added and
// holds a port once. A missing entry and an empty list read the same, as a count of 0.
std::unordered_map<uint32_t, std::vector<uint32_t>> &lists()
{
    static auto *m = new std::unordered_map<uint32_t, std::vector<uint32_t>>;
    return *m;
}

bool holds(const std::vector<uint32_t> &list, uint32_t port)
{
    return std::find(list.begin(), list.end(), port) != list.end();
}

[[maybe_unused]] const bool kReset = on_reset([] { lists().clear(); });
// Each port's isolation list, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("port_isolate", [](std::vector<std::string> &out) {
    for (const auto &[port, list] : lists())
        if (!registry::port_gone(port))
            for (uint32_t to : list)
                out.push_back(registry::port_text(port) + " from " + registry::port_text(to));
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_isolate_set", "kq_api_port_isolate_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_port_isolate_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                    const uint32_t *ports, uint32_t count)
{
    Call c("kq_api_port_isolate_set");
    // This runs before the checks in the lambda, so the first port is read only when the array is
    // present and not empty; otherwise 0 is logged.
    c.args("cmd=%d lid=0x%x count=%u first=0x%x", cmd, log_port, count, ports && count ? ports[0] : 0);
    return api_call(c, handle, [&] {
        // Handled ahead of the array checks because it needs neither ports nor count. Erasing a
        // key that is absent does nothing, so clearing a port without a list also succeeds.
        if (cmd == KQ_ACCESS_CMD_DELETE_ALL) {
            lists().erase(log_port);
            return KQ_STATUS_SUCCESS;
        }
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_DELETE)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (!ports || count == 0)
            return KQ_STATUS_PARAM_NULL;
        std::vector<uint32_t> &list = lists()[log_port];
        if (cmd == KQ_ACCESS_CMD_ADD) {
            // Each port is checked against the list as it grows, so repeats within one call are
            // dropped too: adding 3, 3, 4 to an empty list leaves 3, 4.
            for (uint32_t i = 0; i < count; ++i)
                if (!holds(list, ports[i]))
                    list.push_back(ports[i]);
            return KQ_STATUS_SUCCESS;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (!holds(list, ports[i]))
                return KQ_STATUS_ENTRY_NOT_FOUND;
        for (uint32_t i = 0; i < count; ++i)
            list.erase(std::find(list.begin(), list.end(), ports[i]));
        // This destroys the vector that the reference list names, so list must not be used after
        // it.
        if (list.empty())
            lists().erase(log_port);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_isolate_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *ports, uint32_t *count)
{
    Call c("kq_api_port_isolate_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!count)
            return KQ_STATUS_PARAM_NULL;
        auto it = lists().find(log_port);
        const uint32_t have = it == lists().end() ? 0 : static_cast<uint32_t>(it->second.size());
        // A null array or a zero count asks for the size only.
        if (!ports || *count == 0) {
            *count = have;
            return KQ_STATUS_SUCCESS;
        }
        // A short buffer gets the first entries and still returns success: with 5 kept and room
        // for 3, three are copied and count becomes 3. When the port has no entry, n is 0 and the
        // end iterator is never dereferenced.
        const uint32_t n = std::min(*count, have);
        for (uint32_t i = 0; i < n; ++i)
            ports[i] = it->second[i];
        *count = n;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
