// The link side of the model's ports: rate capability, operational rate and
// legacy speed, and the PHY's FEC modes per speed group, kept per logical
// port.  The programmed rate and legacy speed sets live with the port
// (sim_port.cpp).
#include <kq_api_port_link.h>
#include <kq_sim_port_link.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk_call.h"

using namespace kqsdk;

namespace {

// Filled only by the kq_sim_ setters at the end of the file. The first setter called for a port
// creates its entry and leaves the other fields at these values, which are also what a port
// without an entry reads.
struct Link {
    kq_port_rate_bitmask_t capability{};
    // Optional, so that a given rate of any value, zero included, can be told from no rate given.
    // In the second case kq_api_port_rate_get works the rate out.
    std::optional<uint32_t> oper_rate;  // as a test gave it
    uint32_t oper_speed = 0;
    uint32_t fec_oper = 0;
};

// The configured FEC mode is kept for each speed group of a port, while the operational mode is a
// single value per port in Link.
struct LinkState {
    std::unordered_map<uint32_t, Link> links;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> fec_admin;  // (lid, PHY speed group)
};

LinkState &st()
{
    // Never freed, so the reset callback and late calls can still use it while the program shuts
    // down.
    static auto *s = new LinkState;
    return *s;
}

// Assigning a fresh state clears the links and the FEC modes together, while references to the
// state object itself stay valid.
[[maybe_unused]] const bool kReset = on_reset([] { st() = LinkState{}; });
[[maybe_unused]] const bool kCalls = calls({"kq_api_port_rate_capability_get", "kq_api_port_rate_get",
                                            "kq_api_port_speed_get", "kq_api_port_phy_mode_set",
                                            "kq_api_port_phy_mode_get"});

// The operational rate of each rate flag by lane count (lanes 0: any
// width carries it).
struct rate_lanes {
    // Compared with the port's width in running_rate; it must match exactly unless it is 0.
    uint32_t lanes;
    uint32_t oper;
};
// The flag is used as an index into the flag array of the rate bitmask, not as a bit value.
struct flag_rates {
    uint32_t flag;
    std::vector<rate_lanes> rates;
};
// A flag ending in GX has one row per lane count that can carry the rate, while a flag that names
// its lane count has a single row. A new rate needs a row here, or running_rate will never report
// it.
const flag_rates kFlagRates[] = {
    {KQ_PORT_RATE_100M, {{0, KQ_PORT_OPER_RATE_100M}}},
    {KQ_PORT_RATE_1G, {{0, KQ_PORT_OPER_RATE_1G}}},
    {KQ_PORT_RATE_10G, {{0, KQ_PORT_OPER_RATE_10G}}},
    {KQ_PORT_RATE_25G, {{0, KQ_PORT_OPER_RATE_25G}}},
    {KQ_PORT_RATE_40G, {{0, KQ_PORT_OPER_RATE_40G}}},
    {KQ_PORT_RATE_50GX, {{1, KQ_PORT_OPER_RATE_50G_1X}, {2, KQ_PORT_OPER_RATE_50G_2X}}},
    {KQ_PORT_RATE_50G_1X, {{1, KQ_PORT_OPER_RATE_50G_1X}}},
    {KQ_PORT_RATE_50G_2X, {{2, KQ_PORT_OPER_RATE_50G_2X}}},
    {KQ_PORT_RATE_100GX,
     {{1, KQ_PORT_OPER_RATE_100G_1X}, {2, KQ_PORT_OPER_RATE_100G_2X}, {4, KQ_PORT_OPER_RATE_100G_4X}}},
    {KQ_PORT_RATE_100G_1X, {{1, KQ_PORT_OPER_RATE_100G_1X}}},
    {KQ_PORT_RATE_100G_2X, {{2, KQ_PORT_OPER_RATE_100G_2X}}},
    {KQ_PORT_RATE_100G_4X, {{4, KQ_PORT_OPER_RATE_100G_4X}}},
    {KQ_PORT_RATE_200GX, {{2, KQ_PORT_OPER_RATE_200G_2X}, {4, KQ_PORT_OPER_RATE_200G_4X}}},
    {KQ_PORT_RATE_200G_2X, {{2, KQ_PORT_OPER_RATE_200G_2X}}},
    {KQ_PORT_RATE_200G_4X, {{4, KQ_PORT_OPER_RATE_200G_4X}}},
    {KQ_PORT_RATE_400GX, {{4, KQ_PORT_OPER_RATE_400G_4X}, {8, KQ_PORT_OPER_RATE_400G_8X}}},
    {KQ_PORT_RATE_400G_4X, {{4, KQ_PORT_OPER_RATE_400G_4X}}},
    {KQ_PORT_RATE_400G_8X, {{8, KQ_PORT_OPER_RATE_400G_8X}}},
    {KQ_PORT_RATE_800GX, {{8, KQ_PORT_OPER_RATE_800G_8X}}},
    {KQ_PORT_RATE_800G_8X, {{8, KQ_PORT_OPER_RATE_800G_8X}}},
};

// The rate an up link runs at: the fastest of its rate set that its lanes
// carry (a flag of another lane count does not come up on them); none
// while the link is down.
uint32_t running_rate(uint32_t log_port)
{
    // Tested first, so a port that is down reads NONE whatever rates are programmed.
    if (!port_oper_up(log_port))
        return KQ_PORT_OPER_RATE_NONE;
    const kq_port_rate_bitmask_t admin = port_rate_admin(log_port);
    const uint32_t width = port_width(log_port);
    // NONE is also the result when the link is up but no enabled flag fits the port's width.
    uint32_t best = KQ_PORT_OPER_RATE_NONE;
    for (const flag_rates &f : kFlagRates) {
        if (!admin.flag[f.flag])
            continue;
        // The largest code wins, so the result is the fastest rate only as long as the
        // KQ_PORT_OPER_RATE_ values rise with speed. With 50GX, 100GX and 400GX enabled on 2
        // lanes, the candidates are 50G_2X and 100G_2X; 400GX has no row for 2 lanes and adds
        // nothing.
        for (const rate_lanes &r : f.rates)
            if (r.lanes == 0 || r.lanes == width)
                best = std::max(best, r.oper);
    }
    return best;
}

bool fec_admin_valid(uint32_t mode)
{
    // The whole value must equal one of these four modes; anything else is refused by
    // kq_api_port_phy_mode_set.
    return mode == KQ_PORT_FEC_AUTO || mode == KQ_PORT_FEC_NONE || mode == KQ_PORT_FEC_RS || mode == KQ_PORT_FEC_BASER;
}

}  // namespace

extern "C" {

kq_status_t kq_api_port_rate_capability_get(kq_api_handle_t handle, uint32_t log_port,
                                            kq_port_rate_bitmask_t *admin_rate, kq_port_rate_bitmask_t *capability,
                                            kq_port_rate_type_t *type)
{
    Call c(__func__);
    // The argument text is built only when the call is being recorded.
    if (c.recording())
        c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&]() -> kq_status_t {
        // All three outputs are required, even though type is just filled with a zeroed struct.
        if (!admin_rate || !capability || !type)
            return KQ_STATUS_PARAM_NULL;
        *admin_rate = port_rate_admin(log_port);
        // The capability is what kq_sim_port_rate_capability_set stored, and is not derived from
        // the programmed rates. Without an entry it reads as no rates.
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
        // A rate given through kq_sim_port_oper_rate_set wins, even while the link is down.
        // Otherwise the rate is worked out afresh on every read, so it follows changes to link
        // state, width and programmed rates.
        auto it = st().links.find(log_port);
        *oper_rate = it != st().links.end() && it->second.oper_rate ? *it->second.oper_rate : running_rate(log_port);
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
        // Unlike the operational rate, this speed is never worked out from the link: it stays 0
        // until a setter gives it.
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
        // The speed group is stored as given, without a check, and a second set for the same port
        // and group replaces the first.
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
        // Both port and speed group must match. A mode set for one group does not show in another,
        // which still reads AUTO.
        auto a = st().fec_admin.find({log_port, phy_speed});
        *admin_mode = a == st().fec_admin.end() ? static_cast<uint32_t>(KQ_PORT_FEC_AUTO) : a->second;
        // The same operational mode is returned for every speed group of the port, whatever
        // phy_speed asks for.
        auto it = st().links.find(log_port);
        *oper_mode = it == st().links.end() ? 0 : it->second.fec_oper;
        return KQ_STATUS_SUCCESS;
    });
}

void kq_sim_port_rate_capability_set(uint32_t log_port, const kq_port_rate_bitmask_t *capability)
{
    // A null pointer puts the capability back to all zero and leaves the rest of the port's entry
    // alone.
    st().links[log_port].capability = capability ? *capability : kq_port_rate_bitmask_t{};
}

void kq_sim_port_oper_rate_set(uint32_t log_port, uint32_t oper_rate)
{
    // Once given, the rate overrides the computed one until a reset; no setter here takes it back.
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
