// The link side of the model's ports: rate capability, operational rate and
// legacy speed, and the PHY's FEC modes per speed group, kept per logical
// port.  The programmed rate and legacy speed sets live with the port
// (sim_port.cpp).
#include <kq_api_port_link.h>
#include <kq_sim_port_link.h>

#include <map>
#include <unordered_map>
#include <utility>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

struct Link {
    kq_port_rate_bitmask_t capability{};
    uint32_t oper_rate = 0;
    uint32_t oper_speed = 0;
    uint32_t fec_oper = 0;
};

struct LinkState {
    std::unordered_map<uint32_t, Link> links;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> fec_admin;  // (lid, PHY speed group)
};

LinkState &st()
{
    static auto *s = new LinkState;
    return *s;
}

[[maybe_unused]] const bool kReset = on_reset([] { st() = LinkState{}; });
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_rate_capability_get", "kq_api_port_rate_get",
                                            "kq_api_port_speed_get", "kq_api_port_phy_mode_set",
                                            "kq_api_port_phy_mode_get"});

bool fec_admin_valid(uint32_t mode)
{
    return mode == KQ_PORT_FEC_AUTO || mode == KQ_PORT_FEC_NONE || mode == KQ_PORT_FEC_RS || mode == KQ_PORT_FEC_BASER;
}

}  // namespace

extern "C" {

kq_status_t kq_api_port_rate_capability_get(kq_api_handle_t handle, uint32_t log_port,
                                            kq_port_rate_bitmask_t *admin_rate, kq_port_rate_bitmask_t *capability,
                                            kq_port_rate_type_t *type)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!admin_rate || !capability || !type)
            return KQ_STATUS_PARAM_NULL;
        *admin_rate = port_rate_admin(log_port);
        auto it = st().links.find(log_port);
        *capability = it == st().links.end() ? kq_port_rate_bitmask_t{} : it->second.capability;
        *type = kq_port_rate_type_t{};
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_rate_get(kq_api_handle_t handle, uint32_t log_port, uint32_t *oper_rate)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!oper_rate)
            return KQ_STATUS_PARAM_NULL;
        auto it = st().links.find(log_port);
        *oper_rate = it == st().links.end() ? 0 : it->second.oper_rate;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_speed_get(kq_api_handle_t handle, uint32_t log_port, kq_port_speed_capability_t *admin_speed,
                                  uint32_t *oper_speed)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!admin_speed || !oper_speed)
            return KQ_STATUS_PARAM_NULL;
        *admin_speed = port_speed_admin(log_port);
        auto it = st().links.find(log_port);
        *oper_speed = it == st().links.end() ? 0 : it->second.oper_speed;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_phy_mode_set(kq_api_handle_t handle, uint32_t log_port, uint32_t phy_speed,
                                     uint32_t admin_mode)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x speed=%u admin=%u", log_port, phy_speed, admin_mode);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!fec_admin_valid(admin_mode))
            return KQ_STATUS_PARAM_ERROR;
        st().fec_admin[{log_port, phy_speed}] = admin_mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_phy_mode_get(kq_api_handle_t handle, uint32_t log_port, uint32_t phy_speed,
                                     uint32_t *admin_mode, uint32_t *oper_mode)
{
    Call c(__func__);
    if (c.recording())
        c.args("lid=0x%x speed=%u", log_port, phy_speed);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!admin_mode || !oper_mode)
            return KQ_STATUS_PARAM_NULL;
        auto a = st().fec_admin.find({log_port, phy_speed});
        *admin_mode = a == st().fec_admin.end() ? static_cast<uint32_t>(KQ_PORT_FEC_AUTO) : a->second;
        auto it = st().links.find(log_port);
        *oper_mode = it == st().links.end() ? 0 : it->second.fec_oper;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_port_rate_capability_set(uint32_t log_port, const kq_port_rate_bitmask_t *capability)
{
    st().links[log_port].capability = capability ? *capability : kq_port_rate_bitmask_t{};
}

void kq_sim_port_oper_rate_set(uint32_t log_port, uint32_t oper_rate)
{
    st().links[log_port].oper_rate = oper_rate;
}

void kq_sim_port_oper_speed_set(uint32_t log_port, uint32_t oper_speed)
{
    st().links[log_port].oper_speed = oper_speed;
}

void kq_sim_port_fec_oper_mode_set(uint32_t log_port, uint32_t oper_mode)
{
    st().links[log_port].fec_oper = oper_mode;
}

}  // extern "C"
