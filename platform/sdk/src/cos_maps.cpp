// The model's per-port CoS maps: PCP/DEI and DSCP classification, their
// rewrites, the switch-priority to traffic-class map, the multicast-aware
// mode and PFC per switch priority, kept per logical port.
#include <kq_api_cos.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "registry.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// One port's CoS state. A value-initialised PortCos is what a port that was never written reads
// as, so the getters fall back to it and the picture compares against it.
struct PortCos {
    std::array<kq_cos_priority_color_t, KQ_COS_PCP_DEI_COUNT> pcpdei{};  // index pcp * 2 + dei
    std::array<kq_cos_priority_color_t, KQ_COS_DSCP_COUNT> dscp{};
    // Rewrites are sparse: a missing key means that no rewrite was set for that priority and
    // color, which the kq_sim readers report as -1.
    std::map<uint16_t, kq_cos_pcp_dei_t> pcpdei_rewrite;  // key priority << 8 | color
    std::map<uint16_t, uint8_t> dscp_rewrite;
    std::array<uint8_t, KQ_COS_PRIO_COUNT> tc{};
    uint8_t mcaware = 0;
    // An empty optional means PFC was never set for that priority, while 0 is a mode that was
    // written. kq_api_port_pfc_enable_get answers 0 for both; kq_sim_port_pfc_get tells them
    // apart.
    std::array<std::optional<uint32_t>, KQ_COS_PRIO_COUNT> pfc{};
};

// Allocated on first use and not deleted, so static initialisation order does not matter. Indexing
// with [] creates a port's entry, which is why the setters use it only after their checks and the
// getters go through find().
std::unordered_map<uint32_t, PortCos> &ports()
{
    static auto *m = new std::unordered_map<uint32_t, PortCos>;
    return *m;
}

// Looks a port up without creating it, so a read leaves the map as it was. The pointer holds until
// the ports are cleared at reset.
const PortCos *find(uint32_t lid)
{
    auto it = ports().find(lid);
    return it == ports().end() ? nullptr : &it->second;
}

// Priority runs from 0 to 14 and color from 0 to 2. Both rewrite setters and both classification
// setters apply this, so stored keys stay within these ranges.
bool prio_ok(const kq_cos_priority_color_t &p)
{
    return p.priority <= 14 && p.color <= 2;
}

// These bounds also keep pcp * 2 + dei within 0 to 15, the index used for the pcpdei array.
bool pcpdei_ok(const kq_cos_pcp_dei_t &p)
{
    return p.pcp <= 7 && p.dei <= 1;
}

// Packs the priority into the high byte and the color into the low byte: priority 3 with color 1
// gives 3 * 256 + 1 = 769. Keys therefore sort by priority first, then color, and two different
// pairs cannot share one.
uint16_t prio_key(const kq_cos_priority_color_t &p)
{
    return static_cast<uint16_t>(p.priority << 8 | p.color);
}

// Count-first read of a whole map into two lists.
template <class V, size_t N, class Value>
kq_status_t read_map(const std::array<kq_cos_priority_color_t, N> &map, Value value, V *values,
                     kq_cos_priority_color_t *prios, uint32_t *count)
{
    // count is both input and output, the room offered and then the entries written, so it is the
    // one pointer that must be present.
    if (!count)
        return KQ_STATUS_PARAM_NULL;
    // If either list is missing or the room is 0, only the full size N is reported and neither
    // list is written.
    if (!values || !prios || *count == 0) {
        *count = N;
        return KQ_STATUS_SUCCESS;
    }
    // A short buffer gets the first n entries and still succeeds. For the PCP/DEI map, room for 3
    // yields the pairs (0,0), (0,1) and (1,0). Room beyond N is cut to N, so the map is not read
    // past its end.
    const uint32_t n = std::min<uint32_t>(*count, N);
    for (uint32_t i = 0; i < n; ++i) {
        // value(i) turns the array index back into the caller's key type, undoing the index
        // computed by the matching setter.
        values[i] = value(i);
        prios[i] = map[i];
    }
    *count = n;
    return KQ_STATUS_SUCCESS;
}

// With the entries gone, each port reads as its zero defaults again.
[[maybe_unused]] const bool kReset = on_reset([] { ports().clear(); });
// Each port's QoS maps, rewrites, traffic classes and PFC, in the chip's
// picture.
[[maybe_unused]] const bool kPicture = registry::add_setting("cos_map", [](std::vector<std::string> &out) {
    // The reference for "unchanged". A port whose entry exists but still equals it, for example
    // after a set call with count 0, adds no line.
    const PortCos fresh;
    for (const auto &[lid, c] : ports()) {
        if (registry::port_gone(lid))
            continue;
        const std::string port = registry::port_text(lid);
        // One difference in any of the four parts prints all of them on a single line, so that
        // line is always complete. The two classification arrays are compared through their text,
        // the rest directly.
        if (registry::raw(c.pcpdei) != registry::raw(fresh.pcpdei) ||
            registry::raw(c.dscp) != registry::raw(fresh.dscp) || c.tc != fresh.tc || c.mcaware != fresh.mcaware)
            out.push_back(port + " pcpdei " + registry::raw(c.pcpdei) + " dscp " + registry::raw(c.dscp) + " tc " +
                          registry::raw(c.tc) + " mcaware " + std::to_string(c.mcaware));
        // Rewrites have no default to compare with, so each stored one is printed. The number
        // shown is the packed prio_key(): 769 stands for priority 3, color 1.
        for (const auto &[prio, v] : c.pcpdei_rewrite)
            out.push_back(port + " rewrite pcpdei " + std::to_string(prio) + " " + registry::raw(v));
        for (const auto &[prio, v] : c.dscp_rewrite)
            out.push_back(port + " rewrite dscp " + std::to_string(prio) + " " + std::to_string(v));
        // Prints a priority once it has been set, even to 0, because the optional and not the mode
        // is tested.
        for (size_t i = 0; i < c.pfc.size(); ++i)
            if (c.pfc[i])
                out.push_back(port + " pfc " + std::to_string(i) + " " + std::to_string(*c.pfc[i]));
    }
}, registry::Shown::attribute);
[[maybe_unused]] const bool kCalls =
    calls({"kq_api_cos_port_pcpdei_to_prio_set", "kq_api_cos_port_pcpdei_to_prio_get",
           "kq_api_cos_port_dscp_to_prio_set", "kq_api_cos_port_dscp_to_prio_get",
           "kq_api_cos_port_prio_to_pcpdei_rewrite_set", "kq_api_cos_port_prio_to_dscp_rewrite_set",
           "kq_api_cos_port_tc_prio_map_get", "kq_api_cos_port_tc_prio_map_set", "kq_api_cos_port_tc_mcaware_get",
           "kq_api_cos_port_tc_mcaware_set", "kq_api_port_pfc_enable_set",
           "kq_api_port_pfc_enable_get"});

}  // namespace

extern "C" {

kq_status_t kq_api_cos_port_pcpdei_to_prio_set(kq_api_handle_t handle, uint32_t log_port,
                                               const kq_cos_pcp_dei_t *pcp_dei,
                                               const kq_cos_priority_color_t *prio_color, uint32_t count)
{
    Call c(__func__);
    c.args("lid=0x%x count=%u", log_port, count);
    return api_call(c, handle, [&] {
        // Null lists are accepted when count is 0, as the loops below then read nothing.
        if (count && (!pcp_dei || !prio_color))
            return KQ_STATUS_PARAM_NULL;
        // The first loop only checks and the second only writes, so a bad pair anywhere leaves the
        // map unchanged and creates no entry for the port.
        for (uint32_t i = 0; i < count; ++i)
            if (!pcpdei_ok(pcp_dei[i]) || !prio_ok(prio_color[i]))
                return KQ_STATUS_PARAM_ERROR;
        PortCos &p = ports()[log_port];
        // PCP 5 with DEI 1 lands at index 5 * 2 + 1 = 11. If a pair is repeated in one call, the
        // last one wins.
        for (uint32_t i = 0; i < count; ++i)
            p.pcpdei[pcp_dei[i].pcp * 2u + pcp_dei[i].dei] = prio_color[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_pcpdei_to_prio_get(kq_api_handle_t handle, uint32_t log_port, kq_cos_pcp_dei_t *pcp_dei,
                                               kq_cos_priority_color_t *prio_color, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u", log_port, count ? *count : 0u);
    return api_call(c, handle, [&] {
        const PortCos *p = find(log_port);
        // Stands in for a port without an entry, so each PCP/DEI pair reads as priority 0, color
        // 0. It has to live until read_map returns, since read_map takes the array by reference.
        const PortCos none{};
        return read_map(
            (p ? p : &none)->pcpdei,
            [](uint32_t i) { return kq_cos_pcp_dei_t{static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i % 2)}; },
            pcp_dei, prio_color, count);
    });
}

kq_status_t kq_api_cos_port_dscp_to_prio_set(kq_api_handle_t handle, uint32_t log_port, const uint8_t *dscp,
                                             const kq_cos_priority_color_t *prio_color, uint32_t count)
{
    Call c(__func__);
    c.args("lid=0x%x count=%u", log_port, count);
    return api_call(c, handle, [&] {
        if (count && (!dscp || !prio_color))
            return KQ_STATUS_PARAM_NULL;
        // The DSCP value is used directly as the array index below, so this range check is what
        // keeps that write in bounds.
        for (uint32_t i = 0; i < count; ++i)
            if (dscp[i] >= KQ_COS_DSCP_COUNT || !prio_ok(prio_color[i]))
                return KQ_STATUS_PARAM_ERROR;
        PortCos &p = ports()[log_port];
        for (uint32_t i = 0; i < count; ++i)
            p.dscp[dscp[i]] = prio_color[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_dscp_to_prio_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *dscp,
                                             kq_cos_priority_color_t *prio_color, uint32_t *count)
{
    Call c(__func__);
    c.args("lid=0x%x room=%u", log_port, count ? *count : 0u);
    return api_call(c, handle, [&] {
        const PortCos *p = find(log_port);
        const PortCos none{};
        // The index is the DSCP value itself, so the list comes back in ascending DSCP order. A
        // port without an entry reads as zeros.
        return read_map((p ? p : &none)->dscp, [](uint32_t i) { return static_cast<uint8_t>(i); }, dscp, prio_color,
                        count);
    });
}

kq_status_t kq_api_cos_port_prio_to_pcpdei_rewrite_set(kq_api_handle_t handle, uint32_t log_port,
                                                       const kq_cos_priority_color_t *prio_color,
                                                       const kq_cos_pcp_dei_t *pcp_dei, uint32_t count)
{
    Call c(__func__);
    c.args("lid=0x%x count=%u", log_port, count);
    return api_call(c, handle, [&] {
        if (count && (!pcp_dei || !prio_color))
            return KQ_STATUS_PARAM_NULL;
        // Both halves of each pair are checked before the first write, so the rewrites change
        // completely or not at all.
        for (uint32_t i = 0; i < count; ++i)
            if (!pcpdei_ok(pcp_dei[i]) || !prio_ok(prio_color[i]))
                return KQ_STATUS_PARAM_ERROR;
        PortCos &p = ports()[log_port];
        // Keyed by priority and color together, so each color of a priority can have its own
        // rewrite. Writing the same key again replaces the earlier value; entries not named in the
        // call are kept.
        for (uint32_t i = 0; i < count; ++i)
            p.pcpdei_rewrite[prio_key(prio_color[i])] = pcp_dei[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_prio_to_dscp_rewrite_set(kq_api_handle_t handle, uint32_t log_port,
                                                     const kq_cos_priority_color_t *prio_color, const uint8_t *dscp,
                                                     uint32_t count)
{
    Call c(__func__);
    c.args("lid=0x%x count=%u", log_port, count);
    return api_call(c, handle, [&] {
        if (count && (!dscp || !prio_color))
            return KQ_STATUS_PARAM_NULL;
        for (uint32_t i = 0; i < count; ++i)
            if (dscp[i] >= KQ_COS_DSCP_COUNT || !prio_ok(prio_color[i]))
                return KQ_STATUS_PARAM_ERROR;
        PortCos &p = ports()[log_port];
        // Same key scheme as the PCP/DEI rewrites but a separate map, so setting one kind leaves
        // the other alone.
        for (uint32_t i = 0; i < count; ++i)
            p.dscp_rewrite[prio_key(prio_color[i])] = dscp[i];
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_tc_prio_map_get(kq_api_handle_t handle, uint32_t log_port, uint8_t priority,
                                            uint8_t *traffic_class)
{
    Call c(__func__);
    c.args("lid=0x%x prio=%u", log_port, priority);
    return api_call(c, handle, [&] {
        if (!traffic_class)
            return KQ_STATUS_PARAM_NULL;
        // The range check must come before tc is indexed, and applies even to a port that has no
        // entry yet.
        if (priority >= KQ_COS_PRIO_COUNT)
            return KQ_STATUS_PARAM_ERROR;
        const PortCos *p = find(log_port);
        *traffic_class = p ? p->tc[priority] : 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_tc_prio_map_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                            uint8_t priority, uint8_t traffic_class)
{
    Call c(__func__);
    c.args("cmd=%d lid=0x%x prio=%u tc=%u", cmd, log_port, priority, traffic_class);
    return api_call(c, handle, [&] {
        // Add and edit do the same thing here: the class is overwritten whether or not it was set
        // before.
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        if (priority >= KQ_COS_PRIO_COUNT || traffic_class > KQ_COS_TC_MAX)
            return KQ_STATUS_PARAM_ERROR;
        ports()[log_port].tc[priority] = traffic_class;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_tc_mcaware_get(kq_api_handle_t handle, uint32_t log_port, uint8_t *mode)
{
    Call c(__func__);
    c.args("lid=0x%x", log_port);
    return api_call(c, handle, [&] {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        // A port that was never written answers mode 0, the same as one set to 0 explicitly.
        const PortCos *p = find(log_port);
        *mode = p ? p->mcaware : 0;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_cos_port_tc_mcaware_set(kq_api_handle_t handle, uint32_t log_port, uint8_t mode)
{
    Call c(__func__);
    c.args("lid=0x%x mode=%u", log_port, mode);
    return api_call(c, handle, [&] {
        if (mode > 1)
            return KQ_STATUS_PARAM_ERROR;
        ports()[log_port].mcaware = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_pfc_enable_set(kq_api_handle_t handle, uint32_t log_port, uint8_t priority, uint32_t mode)
{
    Call c(__func__);
    c.args("lid=0x%x prio=%u mode=%u", log_port, priority, mode);
    return api_call(c, handle, [&] {
        // Modes 0 to 3 are accepted. Writing 0 still fills the optional, so the priority counts as
        // set from then on.
        if (priority >= KQ_COS_PRIO_COUNT || mode > 3)
            return KQ_STATUS_PARAM_ERROR;
        ports()[log_port].pfc[priority] = mode;
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_api_port_pfc_enable_get(kq_api_handle_t handle, uint32_t log_port, uint8_t priority, uint32_t *mode)
{
    Call c(__func__);
    c.args("lid=0x%x prio=%u", log_port, priority);
    return api_call(c, handle, [&] {
        if (!mode)
            return KQ_STATUS_PARAM_NULL;
        if (priority >= KQ_COS_PRIO_COUNT)
            return KQ_STATUS_PARAM_ERROR;
        // Both a missing port and a priority that was never set fall through to 0.
        const PortCos *p = find(log_port);
        *mode = p && p->pfc[priority] ? *p->pfc[priority] : 0;
        return KQ_STATUS_SUCCESS;
    });
}

// Reads back one stored rewrite, returning 0 when found and -1 when the port or the key is absent.
// It does not run through api_call, so it takes the model mutex itself. pcp_dei may be null to ask
// only whether the rewrite exists.
int kq_sim_cos_pcpdei_rewrite_get(uint32_t log_port, uint8_t priority, uint8_t color, kq_cos_pcp_dei_t *pcp_dei)
{
    std::lock_guard g(kqsim::model_mutex());
    const PortCos *p = find(log_port);
    if (!p)
        return -1;
    auto it = p->pcpdei_rewrite.find(prio_key({priority, color}));
    if (it == p->pcpdei_rewrite.end())
        return -1;
    if (pcp_dei)
        *pcp_dei = it->second;
    return 0;
}

// Works like the PCP/DEI reader above, on the DSCP rewrites. An out-of-range priority or color
// needs no check: the setter never stores such a key, so the lookup ends in -1.
int kq_sim_cos_dscp_rewrite_get(uint32_t log_port, uint8_t priority, uint8_t color, uint8_t *dscp)
{
    std::lock_guard g(kqsim::model_mutex());
    const PortCos *p = find(log_port);
    if (!p)
        return -1;
    auto it = p->dscp_rewrite.find(prio_key({priority, color}));
    if (it == p->dscp_rewrite.end())
        return -1;
    if (dscp)
        *dscp = it->second;
    return 0;
}

// Returns the mode, 0 to 3, or -1 if it was never set. The priority is tested before it indexes
// pfc, so an out-of-range one also gives -1.
int kq_sim_port_pfc_get(uint32_t log_port, uint8_t priority)
{
    std::lock_guard g(kqsim::model_mutex());
    const PortCos *p = find(log_port);
    if (!p || priority >= KQ_COS_PRIO_COUNT || !p->pfc[priority])
        return -1;
    return static_cast<int>(*p->pfc[priority]);
}

}  // extern "C"
