// CoS attributes of the model's ports: default priority, trust level and
// rewrite enables, kept per logical port id.
#include <kq_api_port_feature.h>

#include <unordered_map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// The initial values are what a port reads before it is configured, and what a first set call
// leaves in the other two fields. Setting priority 5 on a fresh port, for example, stores an entry
// with trust PORT and every rewrite field zero.
struct Cos {
    uint8_t default_prio = 0;
    kq_cos_trust_level_t trust = KQ_COS_TRUST_LEVEL_PORT;
    kq_cos_rewrite_enable_t rewrite{};
};

std::unordered_map<uint32_t, Cos> &cos()
{
    // Built on first use and never freed, so the callbacks registered below can reach the map
    // whatever the order of static construction and destruction.
    static auto *m = new std::unordered_map<uint32_t, Cos>;
    return *m;
}

Cos read_cos(uint32_t lid)
{
    // Looks up with find, since operator[] would add an entry for a port that was only read, and
    // that port would then turn up in the picture.
    auto it = cos().find(lid);
    return it == cos().end() ? Cos{} : it->second;
}

bool boolean(uint32_t v)
{
    // The parameter is unsigned, so a negative value converted to it becomes large and fails along
    // with 2 and above.
    return v <= 1;
}

[[maybe_unused]] const bool kReset = on_reset([] { cos().clear(); });
// Each port's default priority, trust and rewrites, in the chip's picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("port_cos", [](std::vector<std::string> &out) {
    for (const auto &[port, c] : cos())
        if (!registry::port_gone(port))
            out.push_back(registry::port_text(port) + " prio " + std::to_string(c.default_prio) + " trust " +
                          std::to_string(c.trust) + " rewrite " + registry::raw(c.rewrite));
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_cos_port_default_prio_set", "kq_api_cos_port_default_prio_get", "kq_api_cos_port_trust_set",
           "kq_api_cos_port_trust_get", "kq_api_cos_port_rewrite_enable_set", "kq_api_cos_port_rewrite_enable_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_cos_port_default_prio_set(kq_api_handle_t handle, uint32_t log_port, uint8_t prio)
{
    Call c("kq_api_cos_port_default_prio_set");
    c.args("lid=0x%x prio=%u", log_port, prio);
    return api_call(c, handle, [&] {
        // Checked before the map is touched, so a refused call leaves no entry behind: 15 is
        // stored, 16 returns PARAM_RANGE.
        if (prio > 15)
            return KQ_STATUS_PARAM_RANGE;
        cos()[log_port].default_prio = prio;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_default_prio_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *prio)
{
    Call c("kq_api_cos_port_default_prio_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!prio)
            return KQ_STATUS_PARAM_NULL;
        *prio = read_cos(log_port).default_prio;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_trust_set(kq_api_handle_t handle, uint32_t log_port, kq_cos_trust_level_t trust)
{
    Call c("kq_api_cos_port_trust_set");
    c.args("lid=0x%x trust=%d", log_port, static_cast<int>(trust));
    return api_call(c, handle, [&] {
        // The cast to unsigned turns a negative enum value into a large one, so this one
        // comparison refuses it as well as values above BOTH.
        if (static_cast<uint32_t>(trust) > KQ_COS_TRUST_LEVEL_BOTH)
            return KQ_STATUS_PARAM_ERROR;
        cos()[log_port].trust = trust;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_trust_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_trust_level_t *trust)
{
    Call c("kq_api_cos_port_trust_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!trust)
            return KQ_STATUS_PARAM_NULL;
        *trust = read_cos(log_port).trust;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_rewrite_enable_set(kq_api_handle_t handle, uint32_t log_port,
                                               kq_cos_rewrite_enable_t rewrite)
{
    Call c("kq_api_cos_port_rewrite_enable_set");
    c.args("lid=0x%x pcp=%u dscp=%u exp=%u", log_port, rewrite.rewrite_pcp, rewrite.rewrite_dscp,
           rewrite.rewrite_exp);
    return api_call(c, handle, [&] {
        // All three fields must pass before anything is stored, so a bad one leaves the earlier
        // rewrite setting whole.
        if (!boolean(rewrite.rewrite_pcp) || !boolean(rewrite.rewrite_dscp) || !boolean(rewrite.rewrite_exp))
            return KQ_STATUS_PARAM_ERROR;
        // Replaces the whole struct. A caller that wants to change one field has to read the
        // current setting, alter it and pass all three back.
        cos()[log_port].rewrite = rewrite;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_rewrite_enable_get(kq_api_handle_t handle, uint32_t log_port,
                                               kq_cos_rewrite_enable_t *rewrite)
{
    Call c("kq_api_cos_port_rewrite_enable_get");
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        // The null check comes before the lookup. A port that was never set still returns success,
        // with every field zero.
        if (!rewrite)
            return KQ_STATUS_PARAM_NULL;
        *rewrite = read_cos(log_port).rewrite;
        return KQ_STATUS_SUCCESS;
    });
}

}  // extern "C"
